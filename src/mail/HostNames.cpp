/*
 * Works out the name this machine gives in EHLO, checks server names typed by an operator,
 * recognises loopback hosts and finds the mail exchangers of a domain. The EHLO name falls back in
 * steps, from the full host name to the local address and then the bare machine name. Loopback is
 * judged twice over, once from the text of a host and once from a socket address, with the same
 * address ranges. Functions that query the resolver block the calling thread until it answers.
 */
#include "mail/HostNames.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <resolv.h>

#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>

namespace sollerin::mail {

QString fullHostName()
{
    char name[256] = {};
    // The last byte stays zero, because a name cut to fit may come back without a terminator.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return {};
    // Copied before the list is freed, since the name belongs to it.
    const QString canonical = found->ai_canonname ? QString::fromLatin1(found->ai_canonname) : QString();
    ::freeaddrinfo(found);
    const QString lower = canonical.toLower();
    // Names such as "localhost.localdomain" have a dot but mean nothing to another host. The empty
    // result sends defaultEhloName on to the address literal.
    if (!canonical.contains(QLatin1Char('.')) || canonical.endsWith(QLatin1Char('.')) ||
        lower == QLatin1String("localhost") || lower.startsWith(QLatin1String("localhost.")))
        return {};
    return canonical;
}

QString defaultEhloName(const QString& host, int port)
{
    if (QString full = fullHostName(); !full.isEmpty())
        return full;
    // The local address a connection to the server leaves from: a datagram
    // socket is connected, which sends nothing.
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.trimmed().toUtf8();
    const QByteArray service = QByteArray::number(port);
    QString literal;
    if (::getaddrinfo(name.constData(), service.constData(), &hints, &found) == 0) {
        // Tries the server's addresses in the resolver's order until one yields a literal; an
        // address family this machine has no route for fails at connect and is passed over.
        for (addrinfo* a = found; a && literal.isEmpty(); a = a->ai_next) {
            const int fd = ::socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                continue;
            sockaddr_storage local{};
            socklen_t length = sizeof local;
            char text[INET6_ADDRSTRLEN] = {};
            // Connecting makes the kernel choose a route and with it the source address, which
            // getsockname then reads.
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 &&
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
                if (local.ss_family == AF_INET &&
                    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, text, sizeof text))
                    literal = QStringLiteral("[%1]").arg(QString::fromLatin1(text));
                else if (local.ss_family == AF_INET6 &&
                         ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, text, sizeof text))
                    literal = QStringLiteral("[IPv6:%1]").arg(QString::fromLatin1(text));
            }
            ::close(fd);
        }
        ::freeaddrinfo(found);
    }
    // Reached without a literal when the server's name does not resolve or no address can be
    // connected to.
    return literal.isEmpty() ? QSysInfo::machineHostName() : literal;
}

bool isServerName(const QString& host)
{
    const QString name = host.trimmed();
    if (name.isEmpty())
        return false;
    const QByteArray text = name.toLatin1();
    in_addr v4{};
    in6_addr v6{};
    // Addresses are tried first, because the colons of an IPv6 address would fail the label test
    // below.
    if (inet_pton(AF_INET, text.constData(), &v4) == 1 || inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return true;
    // A host name: dot-separated labels of letters, digits, hyphens (and the
    // underscores some networks use), in their ASCII form.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$"));
    const QByteArray ace = QUrl::toAce(name);
    if (ace.isEmpty() || ace.size() > 253)
        return false;
    QString ascii = QString::fromLatin1(ace);
    // One final dot, the DNS root, is allowed: "mail.example.com." is checked as
    // "mail.example.com". It would otherwise leave an empty last label, which the pattern refuses.
    if (ascii.endsWith(QLatin1Char('.')))
        ascii.chop(1);
    const QStringList labels = ascii.split(QLatin1Char('.'));
    return std::all_of(labels.begin(), labels.end(), [](const QString& l) { return label.match(l).hasMatch(); });
}

bool isLoopbackHost(const QString& host)
{
    const QString name = host.trimmed().toLower();
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    const QByteArray text = name.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        // A mapped address keeps its IPv4 part in bytes 12 to 15, so byte 12 is the first octet:
        // 127 in ::ffff:127.0.0.1.
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return v6.s6_addr[12] == 127;
    }
    return false;
}

bool isLoopbackAddress(const sockaddr* address)
{
    // The family decides which structure the pointer is read as, so the address must be non-null
    // and filled in to match. Other families, such as Unix sockets, give false.
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return false;
}

std::vector<MailExchanger> parseMxAnswer(const unsigned char* answer, int length)
{
    std::vector<std::pair<int, MailExchanger>> found;
    ns_msg message;
    if (ns_initparse(answer, length, &message) != 0)
        return {};
    const int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr record;
        // The answer section may also carry other records, such as the CNAME that led to the MX.
        if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_mx)
            continue;
        // Two bytes of preference and at least one of name are needed before the data is read.
        if (ns_rr_rdlen(record) < 3)
            continue;
        const unsigned char* data = ns_rr_rdata(record);
        // The preference is in network byte order: bytes 0 and 10 give 10. Lower values are
        // preferred.
        const int preference = (data[0] << 8) | data[1];
        char name[NS_MAXDNAME];
        // A compressed name points back into the message, so expansion needs the bounds of the
        // whole answer and not just this record.
        if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 2, name, sizeof name) < 0)
            continue;
        MailExchanger exchanger;
        exchanger.host = QString::fromUtf8(name);
        if (exchanger.host.isEmpty() || exchanger.host == QLatin1String("."))
            continue; // "no mail" record
        found.emplace_back(preference, exchanger);
    }
    // A stable sort keeps hosts of equal preference in the order the answer gave them.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MailExchanger> hosts;
    hosts.reserve(found.size());
    for (auto& entry : found)
        hosts.push_back(entry.second);
    return hosts;
}

std::vector<MailExchanger> lookupMailExchangers(const QString& domain)
{
    const QByteArray name = QUrl::toAce(domain.trimmed());
    if (name.isEmpty())
        return {};
    // A resolver state of its own keeps this query off the shared global one; once initialised, it
    // must be closed.
    struct __res_state state { };
    if (res_ninit(&state) != 0)
        return {};
    unsigned char answer[NS_PACKETSZ * 8];
    const int length = res_nquery(&state, name.constData(), ns_c_in, ns_t_mx, answer, sizeof answer);
    res_nclose(&state);
    // A failed query returns -1 and leaves the list empty, which leads to the address lookup
    // below.
    std::vector<MailExchanger> hosts = length > 0 ? parseMxAnswer(answer, length) : std::vector<MailExchanger>{};
    if (!hosts.empty())
        return hosts;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &addresses) == 0) {
        // The addresses only prove that the domain has one; the caller gets the name, with port
        // 25.
        freeaddrinfo(addresses);
        return {MailExchanger{QString::fromLatin1(name), 25}};
    }
    return {};
}

} // namespace sollerin::mail
