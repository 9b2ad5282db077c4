#pragma once

#include <QtGlobal>

// Done of Total as a whole percentage, halves rounded to the even neighbour.
inline int percentOf(qint64 done, qint64 total)
{
    if (total <= 0) return 0;
    const qint64 scaled = done * 100;
    qint64 q = scaled / total;
    const qint64 r = scaled % total;
    if (2 * r > total || (2 * r == total && (q & 1))) ++q;
    return int(q);
}
