#include "post.h"

#include <QMetaObject>
#include <QTimer>

namespace wavrel::gui {

void post(QObject* context, int ms, std::function<void()> fn) {
    if (ms <= 0) {
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
    } else {
        QTimer::singleShot(ms, context, std::move(fn));
    }
}

} // namespace wavrel::gui
