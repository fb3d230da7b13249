// The shop's database as the application knows it: the description of
// every table (shop_schema.h), a folder opened for SQL (shop_database.h),
// the literals the tool writes (sql_values.h) and the schema tool that
// makes the tables (create_shop.h) and upgrades existing ones
// (upgrade_shop.h). On the engine's components; no window.
#pragma once

#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"
#include "shop/schema/sql_values.h"
#include "shop/schema/upgrade_shop.h"
