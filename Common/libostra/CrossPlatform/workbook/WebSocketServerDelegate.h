#pragma once

#include <string>

// What a web-socket server reports to its owner: its log lines.
class WebSocketServerDelegate
{
public:
    virtual ~WebSocketServerDelegate() = default;
    // No web-socket server runs in this build, so nothing reports a line.
    virtual void onLog(std::string text) = 0;
};
