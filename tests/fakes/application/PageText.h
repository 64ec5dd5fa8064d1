#pragma once

// Request text handed to a handler's entry as the dispatcher hands it: parsed
// once, with the dispatcher's parser. Text that is no JSON reaches no handler
// (the dispatcher refuses it with ParseError): the answer is then false.
#include "request/HandlerArgs.h"
#include "request/PageRequest.h"

#include <string>

namespace PageText {

inline bool Send(HandlerEntryFunction entry, const std::string& text,
                 HandlerCallbackFunction completion = HandlerCallbackFunction())
{
    PageRequestPtr request = PageRequest::Parse(text);
    if (!request)
        return false;
    entry(std::move(request), std::move(completion));
    return true;
}

} // namespace PageText
