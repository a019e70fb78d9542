# libxml2 is linked into this benchmark only, as the reference parser.
find_package(LibXml2 REQUIRED)
velmora_benchmark(report_xml DEPS report_core LibXml2::LibXml2)
