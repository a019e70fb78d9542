velmora_fuzz(http_response DEPS dac_net)
