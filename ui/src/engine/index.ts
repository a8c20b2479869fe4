export { Engine, engineJson, instantiateEngine, NonFiniteNumberError, type EngineAnswer } from './runtime';
export { compileEngine } from './compile';
