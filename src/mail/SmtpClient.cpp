#include "mail/SmtpClient.h"

#include <curl/curl.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "mail/CharsetCodec.h"
#include "rules/AddressList.h"

namespace sollerin::mail {

// Runs transport work one job at a time on its own thread.
class SmtpWorker {
 public:
  explicit SmtpWorker(std::unique_ptr<SmtpTransport> transport)
      : transport_(std::move(transport)), thread_([this] { run(); }) {}
  ~SmtpWorker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
    transport_.reset();
  }
  SmtpWorker(const SmtpWorker&) = delete;
  SmtpWorker& operator=(const SmtpWorker&) = delete;

  void post(std::function<void(SmtpTransport&)> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  bool stopping() const { return stopping_; }
  // What consecutive messages share; used on the worker's thread only.
  MessageCache& messageCache() { return messageCache_; }

  // Counts the submissions that ended (their last event is posted), so that
  // the client's thread can sleep until they all have.
  void noteFinished() {
    {
      std::lock_guard lock(mutex_);
      ++finished_;
    }
    finishedWake_.notify_all();
  }
  void waitForFinished(quint64 submissions, int maxMs) {
    std::unique_lock lock(mutex_);
    finishedWake_.wait_for(lock, std::chrono::milliseconds(maxMs), [&] { return finished_ >= submissions; });
  }

 private:
  void run() {
    for (;;) {
      std::function<void(SmtpTransport&)> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job(*transport_);
    }
    transport_->closeConnection();
  }

  std::unique_ptr<SmtpTransport> transport_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finishedWake_;
  quint64 finished_ = 0;
  std::deque<std::function<void(SmtpTransport&)>> jobs_;
  std::atomic<bool> stopping_{false};
  MessageCache messageCache_;
  std::thread thread_;  // last: starts after the members it uses
};

namespace {

QString domainOf(const QString& address) {
  const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
  return at >= 0 ? address.mid(at + 1).toLower() : QString();
}

// A local file behind an HTML reference, or empty when it is not one.
QString localPicturePath(const QString& reference, const QString& baseFolder) {
  const QString ref = reference.trimmed();
  if (ref.isEmpty()) return {};
  const QUrl url(ref);
  QString path;
  if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
    path = url.toLocalFile();
  } else if (url.scheme().size() > 1) {
    return {};  // http:, cid:, data:, mailto: and the like stay as they are
  } else if (QDir::isAbsolutePath(ref)) {
    path = ref;
  } else {
    path = QDir(baseFolder).filePath(QUrl::fromPercentEncoding(ref.toUtf8()));
  }
  return QFileInfo(path).isFile() ? QFileInfo(path).absoluteFilePath() : QString();
}

}  // namespace

SmtpClient::SmtpClient(QObject* parent) : SmtpClient(makeCurlSmtpTransport(), parent) {}

SmtpClient::SmtpClient(std::unique_ptr<SmtpTransport> transport, QObject* parent)
    : QObject(parent), worker_(std::make_unique<SmtpWorker>(std::move(transport))),
      mxResolver_(&lookupMailExchangers) {
  idleTimer_.setSingleShot(true);
  idleTimer_.setInterval(30 * 1000);
  connect(&idleTimer_, &QTimer::timeout, this, [this] {
    if (pending_ == 0) closeConnection();
  });
}

SmtpClient::~SmtpClient() = default;

void SmtpClient::reset() {
  const SmtpServer blank;
  server_.host.clear();
  server_.port = blank.port;
  server_.userName.clear();
  server_.password.clear();
  server_.requireTls = false;
  firstModeOption_ = 1;
  secondModeOption_ = 1;
  replyTo_.clear();
  charset_ = QStringLiteral("utf-8");
  fromName_.clear();
  fromAddress_.clear();
  to_.clear();
  cc_.clear();
  bcc_.clear();
  signer_.clear();
  recipientCertificates_.clear();
  attachments_.clear();
  bodyText_.clear();
  html_.clear();
  pictures_.clear();
  subject_.clear();
}

qint32 SmtpClient::startSecureTransport() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) {
    lastError_ = QStringLiteral("No TLS library available");
    return -1;
  }
  server_.requireTls = true;
  return 0;
}

void SmtpClient::setCharset(const QString& code) {
  if (isKnownCharset(code)) charset_ = code.trimmed();
}

qint32 SmtpClient::addRecipients(const QString& list, qint32 kind) {
  QStringList& target = kind == RecipientCc ? cc_ : kind == RecipientBcc ? bcc_ : to_;
  const QString separators = QStringLiteral(",;");
  for (QString item : rules::splitAddressList(list, separators)) {
    rules::trimChars(item, QStringLiteral(" ,;"));
    if (!item.isEmpty()) target.append(item);
  }
  return 0;
}

qint32 SmtpClient::addAttachment(const QString& path) {
  Attachment attachment;
  QString error;
  if (!readAttachment(path, attachment, error)) {
    lastError_ = error;
    return -1;
  }
  attachments_.push_back(std::move(attachment));
  return 0;
}

qint32 SmtpClient::importHtmlBody(const QString& html, const QString& baseFolder) {
  pictures_.clear();
  if (html != htmlScanned_) {
    // A run hands the same document for every message: it is scanned once.
    static const QRegularExpression reference(
        QStringLiteral(R"re((\b(?:src|background)\s*=\s*)(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    references_.clear();
    auto matches = reference.globalMatch(html);
    while (matches.hasNext()) {
      const QRegularExpressionMatch match = matches.next();
      references_.push_back({match.capturedStart(), match.capturedEnd(), match.captured(1),
                             match.captured(2) + match.captured(3) + match.captured(4)});
    }
    htmlScanned_ = html;
  }
  // Whether a reference is a local picture is asked anew: files come and go.
  QHash<QString, QString> idByPath;
  QString out;
  qsizetype last = 0;
  for (const HtmlReference& r : references_) {
    const QString path = localPicturePath(r.value, baseFolder);
    if (path.isEmpty()) continue;
    QString& id = idByPath[path];
    if (id.isEmpty()) {
      id = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@sollerin");
      EmbeddedPicture picture;
      picture.filePath = path;
      picture.contentId = id;
      pictures_.push_back(picture);
    }
    out += QStringView(html).mid(last, r.start - last);
    out += r.attribute + QStringLiteral("\"cid:") + id + QLatin1Char('"');
    last = r.end;
  }
  if (last == 0) {
    html_ = html;
  } else {
    out += QStringView(html).mid(last);
    html_ = out;
  }
  return static_cast<qint32>(pictures_.size());
}

void SmtpClient::clearRecipients() {
  to_.clear();
  cc_.clear();
  bcc_.clear();
}

void SmtpClient::setDataFolder(const QString& folder) {
  dataFolder_ = folder;
  signer_.setDataFolder(folder);
}

void SmtpClient::setMxResolver(MxResolver resolver) {
  mxResolver_ = resolver ? std::move(resolver) : MxResolver(&lookupMailExchangers);
}

void SmtpClient::closeConnection() {
  worker_->post([](SmtpTransport& transport) { transport.closeConnection(); });
}

MailContent SmtpClient::currentContent() const {
  MailContent content;
  content.fromName = fromName_;
  content.fromAddress = fromAddress_;
  content.to = to_;
  content.cc = cc_;
  content.replyTo = replyTo_;
  content.subject = subject_;
  content.textBody = bodyText_;
  if (secondModeOption_ == 1) {
    content.htmlBody = html_;
    content.pictures = pictures_;
  }
  content.attachments = attachments_;
  content.charset = charset_;
  return content;
}

namespace {

BuiltMessage buildWith(const MailContent& content, const SmtpCertificate& signer,
                       const SmtpCertificateList& recipients, const QStringList& bcc, MessageCache* cache) {
  SecurityOptions security;
  if (!signer.isNull()) security.signer = &signer;
  if (recipients.count() > 0) security.recipients = &recipients;
  BuiltMessage built = buildMessage(content, security, cache);
  for (const QString& entry : bcc) {
    const QString address = bareAddress(entry);
    if (address.contains(QLatin1Char('@'))) built.envelopeTo.append(address);
  }
  return built;
}

}  // namespace

BuiltMessage SmtpClient::buildCurrentMessage() const {
  return buildWith(currentContent(), signer_, recipientCertificates_, bcc_, nullptr);
}

qint32 SmtpClient::send() {
  idleTimer_.stop();
  ++pending_;
  SmtpServer server = server_;
  server.extraCaFile = extraCaFile_;
  server.timeoutSeconds = timeoutSeconds_;
  server.clearCredentialsToLoopback = clearCredentialsToLoopback_;
  server.implicitTls = usesImplicitTls(server.port);

  // The message is built on the worker, while this thread goes on: from copies
  // of the fields as they are now.
  const MailContent content = currentContent();
  const SmtpCertificate signer = signer_;
  const SmtpCertificateList recipients = recipientCertificates_;
  const QStringList bcc = bcc_;
  const MxResolver resolver = mxResolver_;
  const QPointer<SmtpClient> self(this);
  SmtpWorker* worker = worker_.get();
  ++submissions_;
  worker_->post([self, worker, server, content, signer, recipients, bcc, resolver](SmtpTransport& transport) {
    const BuiltMessage built = buildWith(content, signer, recipients, bcc, &worker->messageCache());
    if (!built.ok()) {
      SmtpResult failed;
      failed.description = built.error;
      QMetaObject::invokeMethod(self, [self, failed] { self->finish(failed); }, Qt::QueuedConnection);
      worker->noteFinished();
      return;
    }
    SmtpProgress progress;
    progress.connected = [self] {
      QMetaObject::invokeMethod(self, [self] { Q_EMIT self->connected(); }, Qt::QueuedConnection);
    };
    progress.sending = [self](qint64 sent, qint64 total) {
      const auto s = static_cast<qint32>(std::min<qint64>(sent, INT32_MAX));
      const auto t = static_cast<qint32>(std::min<qint64>(total, INT32_MAX));
      QMetaObject::invokeMethod(self, [self, s, t] { Q_EMIT self->sending(s, t); }, Qt::QueuedConnection);
    };
    progress.cancelled = [worker] { return worker->stopping(); };
    const SmtpEnvelope all{built.envelopeFrom, built.envelopeTo};

    // One delivery per server: the given one, or each recipient domain's exchangers.
    std::map<QString, QStringList> byDomain;
    if (server.host.isEmpty()) {
      for (const QString& recipient : built.envelopeTo) byDomain[domainOf(recipient)].append(recipient);
    }
    SmtpResult result;
    if (byDomain.empty()) {
      result = transport.submit(server, all, built.bytes, progress);
    } else {
      result.outcome = SmtpOutcome::Delivered;
      result.stage = SmtpStage::Done;
      for (const auto& [domain, recipients] : byDomain) {
        SmtpResult domainResult;
        domainResult.description = QStringLiteral("No mail server found for %1").arg(domain);
        for (const MailExchanger& exchanger : resolver(domain)) {
          SmtpServer direct = server;
          direct.host = exchanger.host;
          direct.port = exchanger.port;
          direct.implicitTls = usesImplicitTls(exchanger.port);
          direct.userName.clear();  // credentials belong to the operator's own server
          direct.password.clear();
          domainResult = transport.submit(direct, SmtpEnvelope{built.envelopeFrom, recipients}, built.bytes, progress);
          // The next exchanger is tried only when this one could not be reached.
          if (domainResult.delivered() || domainResult.stage != SmtpStage::Connect || domainResult.replyCode != 0) break;
        }
        if (!domainResult.delivered() && result.delivered()) result = domainResult;
        if (domainResult.delivered()) result.refusedRecipients += domainResult.refusedRecipients;
        if (result.delivered()) result.server = domainResult.server;
      }
      if (result.delivered()) result.description = QStringLiteral("Message was delivered");
    }
    QMetaObject::invokeMethod(self, [self, result] { self->finish(result); }, Qt::QueuedConnection);
    worker->noteFinished();
  });
  return 0;
}

void SmtpClient::waitForSubmissions(int maxMs) { worker_->waitForFinished(submissions_, maxMs); }

void SmtpClient::finish(const SmtpResult& result) {
  pending_ = std::max(0, pending_ - 1);
  lastResult_ = result;
  if (pending_ == 0) idleTimer_.start();
  if (result.delivered()) {
    Q_EMIT closed();
  } else {
    lastError_ = result.description;
    Q_EMIT error(result.replyCode, result.description);
  }
}

}  // namespace sollerin::mail
