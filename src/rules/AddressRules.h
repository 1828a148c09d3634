#pragma once
// The three address rules every typed or imported address passes.

#include <QString>

namespace sollerin::rules {

// The installation's mail-domain rewrite; an empty old domain switches it off.
struct DomainRewrite {
    QString oldDomain;
    QString newDomain;
};

// Rewrites the old domain into the new one (only when it does not start the
// text) and strips surrounding spaces.
QString normalizeAddress(const QString& text, const DomainRewrite& rewrite);

// True when the text must be REJECTED as an address. Besides the tests of
// its form, an address holding a list separator ("," or ";") or a control
// character (see hasControlChar) is refused: it could name more than one
// mailbox to a mail server.
bool isValidAddress(const QString& address);

// True when the text holds a control character (U+0000..U+001F, U+007F,
// U+0080..U+009F) or a Unicode line or paragraph separator: none belongs in
// an address field, and a mail header would carry it as a break between two
// addresses.
bool hasControlChar(const QString& text);

// True when a typed key code may appear in an address box.
bool isAddressChar(int keyCode);

// Removes leading and trailing spaces only (tabs stay).
QString trimSpaces(const QString& text);

} // namespace sollerin::rules
