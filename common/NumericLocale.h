#pragma once

// Qt's start-up sets the C runtime's locale to the user's, and libraries that write numbers
// through it (the .xlsx writer) would then write "105,17" into files that need "105.17". Qt's own
// texts go through QLocale, so the runtime's numeric locale is set back to "C". Called right after
// the program's Q*Application is made.
void keepNumericLocaleC();
