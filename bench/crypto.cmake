find_package(OpenSSL REQUIRED)
velmora_benchmark(crypto DEPS dac_net OpenSSL::Crypto)
