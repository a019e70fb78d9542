# libxml2 is linked into this benchmark only, as the reference parser.
find_package(LibXml2 REQUIRED)
velmora_benchmark(report_prepared_pages DEPS report_engine LibXml2::LibXml2)
