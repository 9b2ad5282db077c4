/*
 * Changes LC_NUMERIC alone, leaving the locale's other categories untouched.
 */
#include "common/NumericLocale.h"

#include <clocale>

void keepNumericLocaleC()
{
    std::setlocale(LC_NUMERIC, "C");
}
