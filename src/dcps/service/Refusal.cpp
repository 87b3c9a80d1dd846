#include "dcps/service/Refusal.h"

#include <cstdarg>
#include <cstdio>

#include "common/log/Logger.h"
#include "common/res/ResourceManager.h"

namespace vexa::dcps::refusal {

namespace {

std::string& reason() {
    thread_local std::string text;
    return text;
}

}  // namespace

void clear() {
    reason().clear();
}

void note(char const* module, int severity, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    va_list copy;
    va_copy(copy, args);
    vexalog::Logger::getLogger().vlogMessage(module, severity, id, args);
    char const* format = vexares::ResourceManager::getString(id);
    if (format != nullptr) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, copy);
        reason() = text;
    }
    va_end(copy);
    va_end(args);
}

void noteText(char const* text) {
    reason() = text != nullptr ? text : "";
}

std::string take() {
    std::string text;
    text.swap(reason());
    return text;
}

}  // namespace vexa::dcps::refusal
