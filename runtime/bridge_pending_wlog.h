// The write log's call scopes, until the write logs are built.
#pragma once

bool wlog_call_may_open();          // a call log is configured and may open another scope
void wlog_open_call(const char* name);
void wlog_close_call();
