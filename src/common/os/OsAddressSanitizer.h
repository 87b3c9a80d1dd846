#pragma once

// VEXA_UNDER_ADDRESS_SANITIZER is defined in a build with AddressSanitizer. The pools that keep
// freed blocks for the next use then hand every block back to the heap, so that a use after
// free stays visible.
#if defined(__SANITIZE_ADDRESS__)
#define VEXA_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXA_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
