/*
 * Turns callables into events for the context's thread; those still pending when the context is
 * destroyed are dropped.
 */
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

void post_if(QObject* context, std::function<bool()> wanted, std::function<void()> fn) {
    // `wanted` is asked at delivery, so it sees the state of that moment.
    post(context, 0, [wanted = std::move(wanted), fn = std::move(fn)] {
        if (wanted()) {
            fn();
        }
    });
}

} // namespace wavrel::gui
