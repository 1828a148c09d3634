#pragma once
// The SMTP component the main window drives: one object, reused for every
// message, that is filled role by role (server, sender, recipients, body,
// attachments, certificates) and then asked to send. Submission runs on a
// worker thread; its events arrive as signals on the object's own thread,
// exactly one of closed() or error() after every send().
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "mail/MimeBuilder.h"
#include "mail/SmtpCertificate.h"
#include "mail/SmtpTransport.h"

namespace sollerin::mail {

class SmtpWorker;

class SmtpClient : public QObject {
  Q_OBJECT

 public:
  static constexpr qint32 RecipientTo = 0;
  static constexpr qint32 RecipientCc = 1;
  static constexpr qint32 RecipientBcc = 2;

  explicit SmtpClient(QObject* parent = nullptr);
  // With a transport of the caller's choosing (tests script one).
  explicit SmtpClient(std::unique_ptr<SmtpTransport> transport, QObject* parent = nullptr);
  ~SmtpClient() override;

  // --- roles, in the order the window uses them --------------------------
  // Clears everything set for the previous message; an open connection stays.
  void reset();
  // 1 = events arrive after send() returns; it is the only way this object works.
  void setFirstModeOption(qint32 value) { firstModeOption_ = value; }
  void setServerAddress(const QString& host) { server_.host = host.trimmed(); }
  QString serverAddress() const { return server_.host; }
  void setServerPort(qint32 port) { server_.port = port > 0 ? port : 25; }
  qint32 serverPort() const { return server_.port; }
  // Called right after the port; the settings take effect at send(), so there
  // is nothing left to do here.
  void applyServerSettings() {}
  void setUserName(const QString& userName) { server_.userName = userName; }
  void setPassword(const QString& password) { server_.password = password; }
  void setReplyTo(const QString& address) { replyTo_ = address; }
  // Requires an encrypted connection (STARTTLS, or TLS from the start on port
  // 465). Returns 0 when the TLS library is available.
  qint32 startSecureTransport();
  // An unknown code leaves the previous one; charset() is the code used.
  void setCharset(const QString& code);
  QString charset() const { return charset_; }
  void setFromName(const QString& name) { fromName_ = name; }
  void setFromAddress(const QString& address) { fromAddress_ = address; }
  // Signs every message while it holds a certificate with a private key.
  SmtpCertificate& signerCertificate() { return signer_; }
  // Adds the addresses of a list separated by commas or semicolons (display
  // names in double quotes may hold either). Returns 0.
  qint32 addRecipients(const QString& list, qint32 kind);
  // Encrypts every message for these certificates while the list is not empty.
  SmtpCertificateList& recipientCertificates() { return recipientCertificates_; }
  // Returns 0 when the file was read; otherwise lastErrorText() tells why.
  qint32 addAttachment(const QString& path);
  // An attachment already read (a run of many messages reads each file once).
  void addAttachment(Attachment attachment) { attachments_.push_back(std::move(attachment)); }
  QString lastErrorText() const { return lastError_; }
  // 1 = the message carries the HTML body with the plain text as alternative;
  // otherwise the plain text alone.
  void setSecondModeOption(qint32 value) { secondModeOption_ = value; }
  void setBodyText(const QString& text) { bodyText_ = text; }
  // Takes the whole HTML document. Pictures it shows from local files
  // (absolute, file: URLs, or relative to baseFolder) travel inside the
  // message and are referred to by "cid:". Returns the number of pictures.
  qint32 importHtmlBody(const QString& html, const QString& baseFolder);
  void setSubject(const QString& subject) { subject_ = subject; }
  // Starts the submission. Returns 0 when it was started; any failure, also
  // one before the start, is reported by error().
  qint32 send();
  void clearRecipients();

  // --- settings outside the roles ---------------------------------------
  // The folder under which the certificate stores "my" and "AddressBook" live.
  void setDataFolder(const QString& folder);
  QString dataFolder() const { return dataFolder_; }
  void setExtraCaFile(const QString& path) { extraCaFile_ = path; }
  void setTimeoutSeconds(int seconds) { timeoutSeconds_ = seconds; }
  // Credentials may travel unencrypted to a loopback server (default true).
  void setClearCredentialsToLoopback(bool allowed) { clearCredentialsToLoopback_ = allowed; }
  // Used when no server address is given; the system resolver by default.
  void setMxResolver(MxResolver resolver);
  // Seconds an unused connection stays open after the last message.
  void setIdleCloseSeconds(int seconds) { idleTimer_.setInterval(seconds * 1000); }
  void closeConnection();

  bool isBusy() const { return pending_ > 0; }
  // Sleeps until every submission started has posted its last event, or for
  // maxMs. The events are delivered by the thread's event processing.
  void waitForSubmissions(int maxMs);
  // The outcome of the last submission that ended (closed or error).
  SmtpResult lastResult() const { return lastResult_; }

  // The message as send() would submit it now (for previews and tests).
  BuiltMessage buildCurrentMessage() const;

 Q_SIGNALS:
  void connected();
  void sending(qint32 sent, qint32 total);
  void closed();
  // code: the server's reply code when it gave one, else 0.
  void error(qint32 code, const QString& description);

 private:
  void finish(const SmtpResult& result);
  // The message fields as they are now.
  MailContent currentContent() const;

  std::unique_ptr<SmtpWorker> worker_;
  SmtpServer server_;
  QString dataFolder_;
  QString extraCaFile_;
  int timeoutSeconds_ = 60;
  bool clearCredentialsToLoopback_ = true;
  MxResolver mxResolver_;

  qint32 firstModeOption_ = 1;
  qint32 secondModeOption_ = 1;
  QString replyTo_;
  QString charset_ = QStringLiteral("utf-8");
  QString fromName_;
  QString fromAddress_;
  QStringList to_;
  QStringList cc_;
  QStringList bcc_;
  SmtpCertificate signer_;
  SmtpCertificateList recipientCertificates_;
  std::vector<Attachment> attachments_;
  QString bodyText_;
  QString html_;
  std::vector<EmbeddedPicture> pictures_;
  // The picture references of the HTML last given (source and position).
  struct HtmlReference {
    qsizetype start = 0, end = 0;
    QString attribute, value;
  };
  QString htmlScanned_;
  std::vector<HtmlReference> references_;
  QString subject_;
  QString lastError_;
  SmtpResult lastResult_;
  int pending_ = 0;
  quint64 submissions_ = 0;  // handed to the worker
  QTimer idleTimer_;
};

}  // namespace sollerin::mail
