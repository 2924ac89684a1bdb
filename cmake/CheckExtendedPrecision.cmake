# The curve is bit-exact only with the x87 80-bit extended type behind
# `long double` and the processor's own fsin/fcos; refuse any other target.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([=[
#include <cfloat>
#if !defined(__x86_64__) && !defined(__i386__)
#error not an x86 target
#endif
static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384, "long double is not x87 extended");
int main() { long double x = 1.0L; __asm__("fsin" : "+t"(x)); return x > 1.0L; }
]=] POLARPLOT_HAVE_X87_EXTENDED)
if(NOT POLARPLOT_HAVE_X87_EXTENDED)
  message(FATAL_ERROR
    "polarplot needs an x86 target whose `long double` is the x87 80-bit extended type "
    "(64-bit mantissa) and whose compiler accepts x87 inline assembly: the rose curve is "
    "computed bit-exactly in that format. This target (${CMAKE_SYSTEM_PROCESSOR}, "
    "${CMAKE_CXX_COMPILER_ID}) does not provide it.")
endif()
