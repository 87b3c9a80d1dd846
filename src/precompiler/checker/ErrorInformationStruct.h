#ifndef TESSGEN_CHECKER_ERRORINFORMATIONSTRUCT_H
#define TESSGEN_CHECKER_ERRORINFORMATIONSTRUCT_H

#include <QString>

// One finding of the model checker: which type, of which group, and the filled message.
struct ErrorInformationStruct {
    QString typeName;   // the namespace text for a namespace finding
    int typeKind = 0;   // group number: 14..22, 26 primitives, 27 topics; 0 for the namespace
    int groupCode = 0;  // GetIntTypeWidget's code; a topic finding keeps the topic's position
    QString message;
    // The line of the element at fault (a member, an enumerator, a bit), 0 for the type's own.
    int line = 0;
    // Why the value is refused and what to put instead, when the message's template leaves it
    // to be guessed; follows the message.
    QString advice;
    // Duplicate names only: the group and the position in it of the name clashed with.
    int otherKind = 0;
    int otherIndex = 0;
};

#endif
