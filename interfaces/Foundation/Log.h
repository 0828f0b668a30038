#pragma once
// Console output. NSLog writes a plain debug line to standard error (a newline is added when
// the text lacks one). consolePrint writes text to standard output as is. Both also go, as
// formatted (without the added newline), to a capture installed by a test. Any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/Path.h"

enum class ConsoleStream { Error, Output };

class Console {
public:
    using Sink = std::function<void(ConsoleStream stream, const std::string& text)>;
    static void write(ConsoleStream stream, const std::string& text);
    // Installs a sink that receives every message (replacing any other); an empty sink removes
    // it. While a sink is installed, echoToTerminal decides whether text still reaches the fd.
    static void setCapture(Sink sink, bool echoToTerminal = true);
};

template <class... Args>
void NSLog(const std::string& format, const Args&... args) {
    Console::write(ConsoleStream::Error, stringWithFormat(format, args...));
}
template <class... Args>
void consolePrint(const std::string& format, const Args&... args) {
    Console::write(ConsoleStream::Output, stringWithFormat(format, args...));
}

// Tests: captures console messages while it lives (not thread-confined; one at a time).
class ConsoleCapture {
public:
    explicit ConsoleCapture(bool echoToTerminal = false);
    ~ConsoleCapture();
    std::vector<std::string> messages(ConsoleStream stream = ConsoleStream::Error) const;
    std::string text(ConsoleStream stream = ConsoleStream::Error) const;   // messages joined
    bool contains(const std::string& text, ConsoleStream stream = ConsoleStream::Error) const;
    void clear();

private:
    struct Store;
    std::shared_ptr<Store> store_;   // shared with the sink, so a late message finds it alive
};
