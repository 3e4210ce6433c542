#include "core/base/DocumentWorkPool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace {

// Most of its jobs wait rather than compute (pdfium draws one page at a time
// in the process): the view's renderings in flight, a print preview, a
// search and a print run all find a thread.
struct WaitingPool : QThreadPool {
  WaitingPool() { setMaxThreadCount(std::max(8, QThread::idealThreadCount())); }
};

}  // namespace

QThreadPool* documentWorkPool() {
  // Destroyed at exit once what still runs has ended, as Qt's own pool.
  static WaitingPool pool;
  return &pool;
}
