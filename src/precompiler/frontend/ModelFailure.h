#ifndef TESSGEN_FRONTEND_MODELFAILURE_H
#define TESSGEN_FRONTEND_MODELFAILURE_H

#include "ZetException.h"

#include <QString>

// A model file that cannot be read ends the reading with this text.
[[noreturn]] inline void fail(const QString& text) {
    throw NLX::ZetException(text.toStdString());
}

#endif
