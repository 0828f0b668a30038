/*
 * Writes program output to the standard descriptors and, when a sink is set, hands the same text
 * to it. Console keeps one process-wide sink and echo flag behind a mutex. ConsoleCapture installs
 * a sink that stores messages in order of arrival, to be read back by stream, and its destructor
 * takes the sink out again.
 */
#include "Foundation/Log.h"

#include <unistd.h>

#include <cstdio>

namespace {

struct ConsoleState {
    std::mutex mutex;
    Console::Sink sink;
    bool echo = true;
};

ConsoleState& consoleState() {
    static ConsoleState* state = new ConsoleState;
    return *state;
}

void writeFd(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    // write may take only part of the text, so the rest is sent again. On an error or a zero count
    // the remainder is dropped.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void Console::write(ConsoleStream stream, const std::string& text) {
    ConsoleState& st = consoleState();
    Sink sink;
    bool echo;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        // The sink is copied here and called after the lock is released, so it may itself write to
        // the console without a deadlock.
        sink = st.sink;
        echo = !sink || st.echo;
    }
    if (echo) {
        if (stream == ConsoleStream::Error) {
            std::string line = text;
            // Only the terminal copy gets the added newline; the sink receives the text as passed.
            if (line.empty() || line.back() != '\n') line += '\n';
            writeFd(STDERR_FILENO, line);
        } else {
            // Text printed earlier may still sit in the stdio buffer, which write bypasses;
            // flushing first keeps the order.
            std::fflush(stdout);
            writeFd(STDOUT_FILENO, text);
        }
    }
    if (sink) sink(stream, text);
}

void Console::setCapture(Sink sink, bool echoToTerminal) {
    ConsoleState& st = consoleState();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.sink = std::move(sink);
    st.echo = echoToTerminal;
}

struct ConsoleCapture::Store {
    std::mutex mutex;
    std::vector<std::pair<ConsoleStream, std::string>> messages;
};

ConsoleCapture::ConsoleCapture(bool echoToTerminal) : store_(std::make_shared<Store>()) {
    // The lambda shares the store instead of holding this, so a write that copied the sink just
    // before destruction still has a live store.
    std::shared_ptr<Store> store = store_;
    Console::setCapture(
        [store](ConsoleStream stream, const std::string& text) {
            std::lock_guard<std::mutex> lock(store->mutex);
            store->messages.emplace_back(stream, text);
        },
        echoToTerminal);
}

// Leaves no sink at all and does not bring back an earlier one, so captures do not nest.
ConsoleCapture::~ConsoleCapture() { Console::setCapture(nullptr); }

std::vector<std::string> ConsoleCapture::messages(ConsoleStream stream) const {
    std::lock_guard<std::mutex> lock(store_->mutex);
    std::vector<std::string> out;
    for (const auto& [s, text] : store_->messages)
        if (s == stream) out.push_back(text);
    return out;
}

std::string ConsoleCapture::text(ConsoleStream stream) const {
    std::string out;
    for (const auto& m : messages(stream)) out += m;
    return out;
}

bool ConsoleCapture::contains(const std::string& text, ConsoleStream stream) const {
    // Searches message by message, so a match that spans two messages is not found here although
    // text() would contain it.
    for (const auto& m : messages(stream))
        if (m.find(text) != std::string::npos) return true;
    return false;
}

void ConsoleCapture::clear() {
    std::lock_guard<std::mutex> lock(store_->mutex);
    store_->messages.clear();
}
