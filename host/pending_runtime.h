// Stand-in declaration of the coverage capture's option entry until it is on main.
#pragma once

void coverage_set_options(int expose, int configured_capture, int launch_capture);
