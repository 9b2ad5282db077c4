#pragma once

#include "platform/lists/ListDefinition.h"

// The console's lists as its views show them, each over its data set of the data module: the
// group editor's groups (dsGroup) and students (dsStudent), and the tabs' Sessions (dsSessions),
// Students (dsAllStudents), Results (dsAllResults) and History (dsAllPractices). Captions are in
// the user's language; the course column's items come from the course file, which only the group
// editor reads.
namespace lists {
grid::ListDefinition groups();
grid::ListDefinition groupStudents();
grid::ListDefinition sessions();
grid::ListDefinition students();
grid::ListDefinition results();
grid::ListDefinition history();
} // namespace lists
