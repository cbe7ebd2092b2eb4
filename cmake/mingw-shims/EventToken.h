// The web view SDK's header names Windows SDK headers with their Windows SDK spelling; mingw-w64
// spells this one in lower case, which a case-sensitive file system does not find.
#pragma once
#include <eventtoken.h>
