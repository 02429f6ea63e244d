#include "app-state/worker.h"

namespace gorvan {

QThreadPool* appWorkerPool()
{
    // Enough threads that slow service calls never keep the guard's status
    // waiting, few enough to stay a small app.
    static QThreadPool* const pool = [] {
        auto* workers = new QThreadPool;
        workers->setMaxThreadCount(8);
        return workers;
    }();
    return pool;
}

} // namespace gorvan
