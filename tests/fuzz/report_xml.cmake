velmora_fuzz(report_xml DEPS report_core)
