find_package(ZLIB REQUIRED)
velmora_benchmark(mysql_receive DEPS dac_mysql ZLIB::ZLIB)
