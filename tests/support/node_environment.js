// Under Node a test program reads the environment it was started with (emscripten's own is a
// fixed stand-in), e.g. the fault explorer's stride.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  if (typeof process === 'object' && process.env) Object.assign(ENV, process.env);
});
