#pragma once

namespace grid {

// A footer's figure of a column: the grid shows it, the exports keep it.
enum class Summary { None, Count, Average };

} // namespace grid
