// The planner's store and what it derives.
export * from './store';
export * from './selectors';
