#pragma once

#include <QObject>
#include <functional>

namespace wavrel::gui {

// Runs `fn` on the thread of `context` after `ms` milliseconds. Safe to call from any
// thread and before the event loop runs; never runs `fn` at once in the caller. Posts
// made with the same delay run in the order made. Background threads use 0 only.
void post(QObject* context, int ms, std::function<void()> fn);

// Runs `fn` on the thread of `context` as post does, if `wanted` still answers true there
// when its turn comes: a background thread's report that arrives after its controller was
// stopped or started anew is dropped.
void post_if(QObject* context, std::function<bool()> wanted, std::function<void()> fn);

} // namespace wavrel::gui
