// The cloud account in the interface: the route table copy, the request
// function, the session store and the cloud panel.
export { checkRoute, matchRoute, isUuid, routeContract, type RouteRule, type CheckedRoute } from './routes';
