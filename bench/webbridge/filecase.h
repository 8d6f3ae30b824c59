#pragma once

// "bench_webbridge file": the file plug-in's data-URL reads beside readAll + toBase64.
int runFileCase(int argc, char *argv[]);
