#pragma once
// Text routines that cut recipient lists into single addresses and strip
// separator characters from address parts. Positions are 1-based, as the
// callers count them; every character comparison ignores letter case.
#include <QString>
#include <QStringList>

namespace sollerin::rules {

// Removes from both ends of text every character that occurs in trimer.
void trimChars(QString& text, const QString& trimer);

// 1-based position of the first character at or after start that occurs in
// set, 0 when there is none (also when start lies past the end).
int findFirstOf(const QString& text, int start, const QString& set);

// Items of text separated by any delimiter character outside double quotes,
// each trimmed of the delimiters. Empty items are dropped, except that the
// list always ends with the item after the last delimiter, empty or not.
QStringList splitAddressList(const QString& text, const QString& delimiters);

// The key under which two addresses are the same address: the text with full
// Unicode case folding ("JÖRG@EXÄMPLE.DE" and "jörg@exämple.de" share one;
// "ß" folds to "ss"). An address of ASCII characters only, nearly every one,
// takes a short way: its ASCII letters in lower case, the key the database's
// address column compares by.
QString addressKey(const QString& address);

// True when every character of the text is ASCII.
bool isAscii(const QString& text);

// The characters other than ASCII whose full case folding is ASCII letters
// alone, so that an address spelled with them has the key of an address of
// ASCII letters: ß and ẞ (ss), ſ (s), the Kelvin sign K (k), and the
// ligatures ﬀ ﬁ ﬂ ﬃ ﬄ ﬅ ﬆ (ff fi fl ffi ffl st st). These are all of them:
// ICU's folding of every code point was searched for such (the test
// AddressKey.FewCharactersFoldToAsciiAlone does it again).
const QString& charactersFoldingToAscii();
// True when the ASCII character is, in either letter case, the first
// letter one of those characters folds to ("s", "k" or "f").
bool beginsAsciiFolding(QChar c);

} // namespace sollerin::rules
