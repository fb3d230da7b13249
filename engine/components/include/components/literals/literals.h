// The locale-independent texts of values for SQL and filters (dates, times,
// Booleans, numbers, quoted strings), for the application's texts. Uses the
// engine library's text forms and the framework's code-page conversion.
#pragma once

#include "components/literals/sql_literals.h"
