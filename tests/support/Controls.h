#pragma once
// Controls of a window found by their objectName, as screen readers and the
// tests see them; a missing name ends the test binary with that name. The
// control classes of the windows come along.

#include "widgets/GridView.h"
#include "widgets/HtmlEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace sollerin::test {

template <class T> T* child(const QObject& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s named \"%s\"", T::staticMetaObject.className(), name);
    return found;
}

} // namespace sollerin::test
