// The HTTP face of the service: routes, CORS, limits and logging.
#pragma once
#include <httplib.h>

#include "service.h"

namespace quelvo {

void setupHttp(httplib::Server &svr, Service &service);

}  // namespace quelvo
