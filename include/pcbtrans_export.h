// The export marker of pcbtrans, apart from its API, for the logging header.
#pragma once

// Marks the names this library exports; everything else is hidden.
// PCBTRANS_STATIC is for a build that links the sources in directly.
#if defined(PCBTRANS_STATIC)
#  define PCBTRANS_API
#elif defined(_WIN32)
#  if defined(PCBTRANS_EXPORTS)
#    define PCBTRANS_API __declspec(dllexport)
#  else
#    define PCBTRANS_API __declspec(dllimport)
#  endif
#else
#  define PCBTRANS_API __attribute__((visibility("default")))
#endif
