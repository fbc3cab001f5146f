/*
 * Gathers bytes across feeds and hands on each line without its ending, empty lines included.
 */
#include "wavrel_converter/conversion/line_splitter.h"

namespace wavrel::converter {

void LineSplitter::feed(QByteArrayView bytes) {
    for (char c : bytes) {
        // The flag outlives the call: "a\r" and "\nb" in two pieces give "a" once, with no empty
        // line after it.
        const bool lf_of_crlf = after_cr_ && c == '\n';
        after_cr_ = c == '\r';
        if (lf_of_crlf) {
            continue;
        }
        if (c == '\n' || c == '\r') {
            on_line_(pending_);
            pending_.clear();
        } else {
            pending_.append(c);
        }
    }
}

void LineSplitter::finish() {
    if (!pending_.isEmpty()) {
        on_line_(pending_);
        pending_.clear();
    }
    after_cr_ = false;
}

} // namespace wavrel::converter
