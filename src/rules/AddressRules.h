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

// True when the text must be REJECTED as an address.
bool isValidAddress(const QString& address);

// True when a typed key code may appear in an address box.
bool isAddressChar(int keyCode);

// Removes leading and trailing spaces only (tabs stay).
QString trimSpaces(const QString& text);

} // namespace sollerin::rules
