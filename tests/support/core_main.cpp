// main() for GoogleTest binaries of the layers below the widgets: a
// QCoreApplication for event loops, signal spies and child processes.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
