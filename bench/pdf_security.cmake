find_package(OpenSSL REQUIRED)
velmora_benchmark(pdf_security DEPS report_pdf OpenSSL::Crypto)
