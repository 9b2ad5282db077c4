#pragma once

// With TZ unset, the C library checks /etc/localtime again at every local time conversion: a
// list of a million dates spends most of its time there. Naming the file once, as service managers
// do, lets the library keep the rules it read. A TZ already set is left as it is.
void keepTimeZoneRules();
