#ifndef TESSGEN_TYPEGEN_NAMECHECK_H
#define TESSGEN_TYPEGEN_NAMECHECK_H

#include <set>
#include <string>

namespace NLX {

// The one check of every name the type-code generators write as a C++ name of their own:
// types, enumerators, bit elements, namespaces, and (in the structure and union classes)
// members. A name must be an ASCII C++ identifier, no keyword (C++20's included, since
// g++ warns about them) or alternative token, no identifier reserved to the implementation
// (an underscore and a capital letter first, or two underscores anywhere), no macro where
// generated code compiles (NULL, EOF, errno, ...), and none of the names that generated code
// declares or spells inside a module namespace (the pack helpers, the library functions it
// calls unqualified, the fixed-width integer types, the namespaces generated code reaches).
// Names the caller knows to be taken in its scope (a topic's reader typedef, a class's own
// members) come as alsoTaken.
//
// Returns why the name cannot be used, in Russian, or the empty text when it can.
std::string nameFault(const std::string& name, const std::set<std::string>& alsoTaken = {});

// The part of nameFault that the C++ libraries decide: reserved identifiers, macros and the
// library functions generated code calls unqualified. The checker refuses these names in the
// main model as it refuses keywords.
std::string libraryNameFault(const std::string& name);

// What to do about a name nameFault refuses: rename it, with a name that passes where one is
// easy to give.
std::string renameAdvice(const std::string& name);

// The same for a namespace: identifiers joined by "::".
std::string namespaceFault(const std::string& nameSpace);

// What the class of a topic declares besides the accessors of its members: the pack and key
// functions and nameOfType. A member of a topic of such a name would clash with them, and so
// would a type of the name where a topic class spells it.
const std::set<std::string>& topicClassNames();

// What the class of a union declares besides the accessors of its members: the discriminator's
// accessor and data member, the flag and unsetImage. A type of such a name would be hidden where
// the class spells the types of its members.
const std::set<std::string>& unionClassNames();

}  // namespace NLX

#endif
