// Renders the import window holding a few imported rows to a PNG, to look at
// the layout:   upload_snapshot out.png
#include "UploadTestSupport.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTest>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    sollerin::test::UploadFixture f;
    f.t.database.addContact(QStringLiteral("known@example.com"), QStringLiteral("ravi"));
    f.w = std::make_unique<sollerin::import::UploadWindow>(*f.t.ctx);
    f.w->show();
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"), QStringLiteral("Pune"), QStringLiteral("Retail"));
    QByteArray list;
    for (int i = 1; i <= 40; ++i)
        list += "customer" + QByteArray::number(i) + "@example.com\n";
    f.importFile(f.write(QStringLiteral("list.csv"), list));
    QTest::qWait(200);
    f.w->grab().save(QString::fromLocal8Bit(argc > 1 ? argv[1] : "upload.png"));
    return 0;
}
