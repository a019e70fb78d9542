// A stand-in for the client library with only a few entry points, reporting a 4.1.0 client: the
// loader must open it, and refuse its generation only at the version check.
extern "C" {

const char* mysql_get_client_info() { return "4.1.0"; }

void* mysql_init(void* handle) { return handle; }

}
