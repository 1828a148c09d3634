#pragma once
// Names of hosts: this machine's, as it gives it in EHLO; a server's, as the
// operator typed it; and a domain's mail exchangers, from DNS.
#include <QString>

#include <functional>
#include <vector>

struct sockaddr;

namespace sollerin::mail {

// The host's full domain name (with a dot, not localhost); empty when it has none.
QString fullHostName();
// The EHLO name for `server` when the profile names none: fullHostName(),
// as RFC 5321 4.1.1.1 asks, else the address literal (RFC 5321 4.1.3) of the
// local end toward the server ("[127.0.0.1]", "[IPv6:::1]"), else the bare
// host name.
QString defaultEhloName(const QString& host, int port);
// A host name or an IPv4/IPv6 address, and nothing else (no path, port,
// user or fragment that a URL would read into it).
bool isServerName(const QString& host);
// True for "localhost" and the IPv4 and IPv6 loopback addresses: a server
// where credentials may go without encryption, provided the address actually
// connected to is a loopback address too.
bool isLoopbackHost(const QString& host);

struct MailExchanger {
    QString host;
    int port = 25;
};
using MxResolver = std::function<std::vector<MailExchanger>(const QString& domain)>;

// Mail exchangers of a domain by preference, through the system resolver;
// the domain itself when it has no MX record but an address (the implicit
// MX of RFC 5321 5.1).
std::vector<MailExchanger> lookupMailExchangers(const QString& domain);

// The MX targets of a DNS answer, by preference (exposed for testing).
std::vector<MailExchanger> parseMxAnswer(const unsigned char* answer, int length);

// True for an IPv4 address in 127.0.0.0/8, the IPv6 loopback address, and
// an IPv4-mapped IPv6 address of 127.0.0.0/8.
bool isLoopbackAddress(const sockaddr* address);

} // namespace sollerin::mail
