#include "service/service_client.h"

bool g_enable_proxy = false;
std::recursive_mutex g_cache_lock;
