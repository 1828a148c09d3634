#include "core/WorkerThread.h"

namespace sollerin::core {

WorkerThread::WorkerThread(const QString& name) : context_(new QObject)
{
    thread_.setObjectName(name);
    context_->moveToThread(&thread_);
    // The context, and what was made on the thread under it, goes on the
    // thread once its event loop has ended.
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

WorkerThread::~WorkerThread()
{
    finish();
}

void WorkerThread::close()
{
    if (closed_)
        return;
    // Queued behind the work handed over so far: that runs first.
    QThread* thread = &thread_;
    post([thread] { thread->quit(); });
    closed_ = true;
}

void WorkerThread::finish()
{
    requestStop();
    close();
    thread_.wait();
}

} // namespace sollerin::core
